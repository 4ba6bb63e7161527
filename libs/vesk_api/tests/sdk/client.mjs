// Drives the router's stdio test program with the official MCP SDK client. Arguments: the SDK's
// package folder (holding node_modules), the program, a JSON file mapping each tool to the
// arguments to call it with, and optionally a JSON file of further calls ([tool, arguments] pairs:
// the other actions of the family tools). Lists the tools, calls every one, and checks what comes
// back; the client itself checks each result's shape and each structured result against its
// tool's output schema. Prints one line per check; exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, program, argsFile, moreFile] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const calls = JSON.parse(readFileSync(argsFile, 'utf8'));
const more = moreFile ? JSON.parse(readFileSync(moreFile, 'utf8')) : [];
// The tools that answer media, with the block that follows their summary.
const media = { listen: ['audio', 'audio/wav'], screenshot: ['image', 'image/png'] };
const client = new Client({ name: 'vesk-router-check', version: '1.0.0' });
await client.connect(new StdioClientTransport({ command: program, args: [], stderr: 'inherit' }));

const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name).sort(), Object.keys(calls).sort());
for (const t of tools) {
  assert.equal(t.inputSchema.type, 'object', t.name);
  if (t.outputSchema) assert.equal(t.outputSchema.type, 'object', t.name);
  assert.equal(t.title, undefined, t.name);
  assert.equal(t.annotations, undefined, t.name);
}
console.log(`ok listed ${tools.length} tools`);

const byName = new Map(tools.map((t) => [t.name, t]));
async function check(t, args, label) {
  const result = await client.callTool({ name: t.name, arguments: args });
  assert.notEqual(result.isError, true, `${label}: ${JSON.stringify(result.content)}`);
  assert.equal(result.content[0].type, 'text', label);
  if (media[t.name]) {
    // A text summary, then the audio or image block; no structured content.
    const [type, mimeType] = media[t.name];
    assert.equal(result.content.length, 2, label);
    assert.equal(result.content[1].type, type, label);
    assert.equal(result.content[1].mimeType, mimeType, label);
    assert.ok(result.content[1].data.length > 0, label);
    assert.equal(result.structuredContent, undefined, label);
    assert.equal(t.outputSchema, undefined, label);
  } else {
    assert.equal(result.content.length, 1, label);
    // An object reply travels as structured content too (always where a schema is published);
    // a list, a bare confirmation string or a text as the text block alone.
    if (t.outputSchema) assert.notEqual(result.structuredContent, undefined, label);
    if (result.structuredContent !== undefined) {
      assert.equal(typeof result.structuredContent, 'object', label);
      assert.ok(!Array.isArray(result.structuredContent), label);
      assert.deepEqual(result.structuredContent, JSON.parse(result.content[0].text), label);
    }
  }
  console.log(`ok ${label}`);
}

for (const t of tools) await check(t, calls[t.name], t.name);
for (const [name, args] of more) {
  assert.ok(byName.has(name), name);
  await check(byName.get(name), args, `${name} ${JSON.stringify(args)}`);
}

const missing = await client.callTool({ name: 'add_node', arguments: {} });
assert.equal(missing.isError, true);
assert.match(missing.content[0].text, /missing field `kind`/);
console.log('ok add_node without kind');

await assert.rejects(client.callTool({ name: 'analyze', arguments: {} }), /tool not found/);
console.log('ok analyze is not found');

await client.close();
console.log('all checks passed');
