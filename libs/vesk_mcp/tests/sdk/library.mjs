// The library listings through the official MCP SDK client over streamable HTTP. Arguments: the
// SDK's package folder (holding node_modules), the endpoint URL, and a JSON file with `tools` (the
// names the server lists, its organise tier) and `presets` (how many preset rows there are).
// Prints one line per check; exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, url, specFile] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const spec = JSON.parse(readFileSync(specFile, 'utf8'));
const client = new Client({ name: 'vesk-library-check', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));

const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name).sort(), [...spec.tools].sort());
for (const t of tools) {
  if (t.outputSchema !== undefined) assert.equal(t.outputSchema.type, 'object', `${t.name}'s output schema`);
}
for (const name of ['list_library', 'list_packs']) {
  assert.equal(tools.find((t) => t.name === name).outputSchema, undefined, `${name} publishes no output schema`);
}
console.log(`ok listed the ${tools.length} organise tools`);

const shelves = await client.callTool({ name: 'list_library', arguments: {} });
assert.notEqual(shelves.isError, true, JSON.stringify(shelves));
assert.equal(shelves.structuredContent.shelves.length, 6);
assert.equal(typeof shelves.structuredContent.root, 'string');
assert.deepEqual(JSON.parse(shelves.content[0].text), shelves.structuredContent);
console.log('ok list_library answers the shelves as a record');

const rows = await client.callTool({ name: 'list_library', arguments: { kind: 'presets' } });
assert.notEqual(rows.isError, true, JSON.stringify(rows));
assert.equal(rows.structuredContent, undefined);
const listed = JSON.parse(rows.content[0].text);
assert.ok(Array.isArray(listed));
assert.equal(listed.length, spec.presets);
assert.equal(listed[0].source, 'factory');
console.log('ok list_library with kind presets answers the rows as text alone');

const packs = await client.callTool({ name: 'list_packs', arguments: {} });
assert.notEqual(packs.isError, true, JSON.stringify(packs));
assert.deepEqual(JSON.parse(packs.content[0].text), []);
console.log('ok list_packs');

await client.close();
console.log('all checks passed');
process.exit(0);
