// Drives the MCP server over streamable HTTP with the official MCP SDK client. Arguments: the SDK's
// package folder (holding node_modules), the endpoint URL, and a JSON file with `all` (the tool
// names listed with every tier on), `edit` (the names of the edit tier) and `calls` (tool calls,
// each with `name`, `arguments` and the `text` its reply must contain or `error` its error text; a
// "$N" in the arguments stands for the id the N-th node-adding call answered).
// Prints one line per check; when it wants the server's tiers switched to "edit" alone it prints
// "SET_TOOLS edit" and waits for the list-changed notification. Exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, url, specFile] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
const { ToolListChangedNotificationSchema } = await sdk('types.js');

const spec = JSON.parse(readFileSync(specFile, 'utf8'));
const client = new Client({ name: 'vesk-mcp-check', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url));
let changed;
const listChanged = new Promise((resolve) => { changed = resolve; });
client.setNotificationHandler(ToolListChangedNotificationSchema, () => changed());
await client.connect(transport);
assert.ok(transport.sessionId, 'the server named the session');
assert.equal(client.getServerVersion().name, 'vesk-mcp');
assert.equal(client.getServerVersion().version, '0.7.8');
assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
console.log(`ok initialized session ${transport.sessionId}`);

const names = async () => (await client.listTools()).tools.map((t) => t.name).sort();
assert.deepEqual(await names(), [...spec.all].sort());
console.log(`ok listed ${spec.all.length} tools with every tier`);

const ids = [];
for (const c of spec.calls) {
  const args = JSON.parse(JSON.stringify(c.arguments).replace(/"\$(\d+)"/g, (_, n) => JSON.stringify(ids[Number(n)])));
  const result = await client.callTool({ name: c.name, arguments: args });
  if (result.structuredContent?.id) ids.push(result.structuredContent.id);
  const text = result.content.map((b) => b.text ?? '').join('\n');
  if (c.error !== undefined) {
    assert.equal(result.isError, true, `${c.name} should fail: ${text}`);
    assert.ok(text.includes(c.error), `${c.name}: ${text}`);
  } else {
    assert.notEqual(result.isError, true, `${c.name}: ${text}`);
    assert.ok(text.includes(c.text), `${c.name}: ${text}`);
  }
  console.log(`ok ${c.name}`);
}

await assert.rejects(client.callTool({ name: 'analyze', arguments: {} }), (e) => e.code === -32602);
console.log('ok analyze is refused with -32602');

console.log('SET_TOOLS edit');
await Promise.race([listChanged, new Promise((_, reject) => setTimeout(() => reject(new Error('no list_changed within 10 s')), 10000))]);
console.log('ok heard the tool list change');
assert.deepEqual(await names(), [...spec.edit].sort());
console.log(`ok listed the ${spec.edit.length} edit tools`);

const session = transport.sessionId;
await transport.terminateSession();
const after = await fetch(url, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', 'Mcp-Session-Id': session },
  body: JSON.stringify({ jsonrpc: '2.0', id: 99, method: 'ping' }),
});
assert.equal(after.status, 404);
console.log('ok the ended session answers 404');
await client.close();
console.log('all checks passed');
process.exit(0);  // an event stream's reconnection timer would keep node waiting
