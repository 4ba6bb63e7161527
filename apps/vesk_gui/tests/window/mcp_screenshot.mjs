// The screenshot tool as an agent meets it, through the official MCP SDK client over streamable
// HTTP. Arguments: the SDK's package folder (holding node_modules) and the endpoint URL. Asks for
// a screenshot and checks its image is a PNG of 1600 × 1000 pixels. Exits non-zero at the first
// failure.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, url] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

const client = new Client({ name: 'vesk-gui-screenshot', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url));
await client.connect(transport);

const shot = await client.callTool({ name: 'screenshot', arguments: {} });
const text = shot.content.map((b) => b.text ?? '').join('\n');
assert.notEqual(shot.isError, true, text);
const image = shot.content.find((b) => b.type === 'image');
assert.ok(image, `no image in the screenshot's answer: ${text}`);
assert.equal(image.mimeType, 'image/png');
const png = Buffer.from(image.data, 'base64');
assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
assert.equal(png.readUInt32BE(16), 1600);
assert.equal(png.readUInt32BE(20), 1000);
console.log(`ok screenshot ${png.readUInt32BE(16)} x ${png.readUInt32BE(20)}, ${png.length} bytes`);
await client.close();
console.log('all checks passed');
process.exit(0);
