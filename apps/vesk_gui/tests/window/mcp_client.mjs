// The program's MCP server as an agent meets it, through the official MCP SDK client over
// streamable HTTP. Arguments: the SDK's package folder (holding node_modules) and the endpoint URL.
// Initialises, adds a gain block ("ADDED {id}"), then asks for the tool tiers to change
// ("SET_TOOLS") and waits for the list-changed notification. Exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, url] = process.argv.slice(2);
const sdk = (p) => import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', p)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
const { ToolListChangedNotificationSchema } = await sdk('types.js');

const client = new Client({ name: 'vesk-gui-check', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url));
let changed;
const listChanged = new Promise((resolve) => { changed = resolve; });
client.setNotificationHandler(ToolListChangedNotificationSchema, () => changed());
await client.connect(transport);
assert.ok(transport.sessionId, 'the server named the session');
console.log(`ok initialized session ${transport.sessionId}`);

const result = await client.callTool({ name: 'add_node', arguments: { kind: 'gain', with_companion: false } });
const text = result.content.map((b) => b.text ?? '').join('\n');
assert.notEqual(result.isError, true, text);
assert.ok(result.structuredContent?.id, text);
console.log(`ADDED ${result.structuredContent.id}`);

console.log('SET_TOOLS');
await Promise.race([listChanged, new Promise((_, reject) => setTimeout(() => reject(new Error('no list_changed within 10 s')), 10000))]);
console.log('ok heard the tool list change');
await client.close();
console.log('all checks passed');
process.exit(0);  // an event stream's reconnection timer would keep node waiting
