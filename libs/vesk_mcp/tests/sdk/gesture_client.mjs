// Calls tools with the official MCP SDK client over streamable HTTP and checks each reply's shape.
// Arguments: the SDK's package folder (holding node_modules), the endpoint URL, and a JSON file
// with `calls`, each with `name`, `arguments`, the `text` its reply must contain and `structured`
// (whether the reply may carry structured content: only JSON objects do). Prints one line per
// check and "all checks passed"; exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, url, specFile] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const spec = JSON.parse(readFileSync(specFile, 'utf8'));
const client = new Client({ name: 'vesk-gesture-check', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url));
await client.connect(transport);
await client.listTools();
for (const c of spec.calls) {
  const result = await client.callTool({ name: c.name, arguments: c.arguments });
  const text = result.content.map((b) => b.text ?? '').join('\n');
  assert.notEqual(result.isError, true, `${c.name} ${JSON.stringify(c.arguments)}: ${text}`);
  assert.ok(text.includes(c.text), `${c.name}: ${text}`);
  if (c.structured) {
    assert.equal(typeof result.structuredContent, 'object', `${c.name}: structured content expected`);
  } else {
    assert.equal(result.structuredContent, undefined, `${c.name}: ${JSON.stringify(result.structuredContent)}`);
  }
  console.log(`ok ${c.name} ${c.arguments.action ?? ''}`);
}
await transport.terminateSession();
await client.close();
console.log('all checks passed');
