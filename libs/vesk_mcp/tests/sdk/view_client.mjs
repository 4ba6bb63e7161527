// Takes a screenshot, listens and lists the modules with the official MCP SDK client over
// streamable HTTP, and checks that the SDK's own result schema accepts each reply: the summary as
// the first block, then the image or the audio as base64 with its MIME type; the module list as a
// JSON array. Arguments: the SDK's package folder (holding node_modules) and the endpoint URL.
// Prints one line per check and "all checks passed"; exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, url] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
const { CallToolResultSchema } = await sdk('types.js');

const client = new Client({ name: 'vesk-view-check', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url));
await client.connect(transport);
await client.listTools();

const media = async (name, args, type, mime, summary, magic) => {
  const result = CallToolResultSchema.parse(await client.callTool({ name, arguments: args }));
  assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result.content)}`);
  assert.equal(result.content.length, 2, `${name}: two blocks`);
  assert.equal(result.content[0].type, 'text');
  assert.ok(result.content[0].text.startsWith(summary), `${name}: ${result.content[0].text}`);
  assert.equal(result.content[1].type, type);
  assert.equal(result.content[1].mimeType, mime);
  const bytes = Buffer.from(result.content[1].data, 'base64');
  assert.equal(bytes.toString('base64'), result.content[1].data, `${name}: canonical base64`);
  assert.ok(bytes.subarray(0, magic.length).equals(magic), `${name}: the payload starts as a ${mime} file`);
  console.log(`ok ${name}: ${result.content[0].text.split('\n')[0]}`);
};

await media('screenshot', {}, 'image', 'image/png', 'screenshot: 1600x1000 px of root (camera x=0.00',
            Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
await media('listen', { seconds: 0.5 }, 'audio', 'audio/wav', 'listened 0.50 s @ 48000 Hz', Buffer.from('RIFF'));

const modules = CallToolResultSchema.parse(await client.callTool({ name: 'list_modules', arguments: {} }));
assert.notEqual(modules.isError, true);
const list = JSON.parse(modules.content.map((b) => b.text ?? '').join(''));
assert.ok(Array.isArray(list) && list.length > 100, 'list_modules answers the catalogue as an array');
assert.ok(list.some((m) => m.kind === 'sine_osc'), 'sine_osc is listed');
console.log(`ok list_modules: ${list.length} kinds`);

await transport.terminateSession();
await client.close();
console.log('all checks passed');
