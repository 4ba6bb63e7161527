// Drives the stdio MCP test program with the official SDK client: argv[2] is the program.
// Prints one line per check; exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';

const program = process.argv[2];

// Keeps every message the server sent; can ask for another protocol version at initialize.
class Recording {
  constructor(inner, version) {
    this.inner = inner;
    this.version = version;
    this.seen = [];
  }
  async start() {
    this.inner.onmessage = (m) => {
      this.seen.push(m);
      this.onmessage?.(m);
    };
    this.inner.onclose = () => this.onclose?.();
    this.inner.onerror = (e) => this.onerror?.(e);
    return this.inner.start();
  }
  async send(m, options) {
    if (this.version && m.method === 'initialize') {
      m = { ...m, params: { ...m.params, protocolVersion: this.version } };
    }
    return this.inner.send(m, options);
  }
  async close() {
    return this.inner.close();
  }
  // Waits for a message from the server that `match` accepts (at most 20 s: a bound for a server
  // that never sends it, far above what a busy machine takes).
  async wait(match) {
    for (const end = Date.now() + 20000; Date.now() < end; ) {
      const m = this.seen.find(match);
      if (m) return m;
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error('no such message from the server');
  }
}

async function open(version) {
  const transport = new Recording(new StdioClientTransport({ command: program, args: [], stderr: 'inherit' }), version);
  const client = new Client({ name: 'sdk-check', version: '1.0.0' });
  client.onerror = () => {};  // answers to raw requests are unknown to the client
  await client.connect(transport);
  const init = await transport.wait((m) => m.result?.protocolVersion);
  return { client, transport, init: init.result };
}

function check(name, fn) {
  return fn().then(() => console.log(`ok ${name}`));
}

const a = await open();
await check('initialize with the client default', async () => {
  assert.equal(a.init.protocolVersion, '2025-11-25');
  assert.deepEqual(a.init.capabilities, { tools: { listChanged: true } });
  assert.deepEqual(a.client.getServerVersion(), { name: 'toy-mcp', version: '0.1.0', title: 'Toy meters' });
  assert.equal(a.client.getInstructions(), 'Meters for tests.');
});
await check('list the first tier', async () => {
  const { tools, nextCursor } = await a.client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['ping']);
  assert.equal(nextCursor, undefined);
});
await check('call a text tool', async () => {
  const r = await a.client.callTool({ name: 'ping', arguments: {} });
  assert.deepEqual(r.content, [{ type: 'text', text: 'pong' }]);
  assert.equal(r.isError, false);
});
await check('call a structured tool of a disabled tier', async () => {
  const r = await a.client.callTool({ name: 'meter', arguments: { channel: 2 } });
  assert.deepEqual(r.structuredContent, { bar_beats: 4.5, channel: 2, level: 0.25 });
  assert.equal(r.content[0].text, '{"bar_beats":4.5,"channel":2,"level":0.25}');
});
await check('a failed tool and unreadable arguments are error results', async () => {
  const failed = await a.client.callTool({ name: 'meter', arguments: { channel: 9 } });
  assert.equal(failed.isError, true);
  assert.equal(failed.content[0].text, 'channel 9 does not exist \u2014 channels are 0 to 7');
  const bad = await a.client.callTool({ name: 'meter', arguments: { channel: 'x' } });
  assert.equal(bad.isError, true);
  assert.equal(bad.content[0].text, 'failed to deserialize parameters: invalid type: string "x", expected u32');
});
await check('a list reply is its text block alone', async () => {
  const r = await a.client.callTool({ name: 'readings', arguments: {} });
  assert.equal(r.structuredContent, undefined);
  assert.deepEqual(JSON.parse(r.content[0].text).map((x) => x.channel), [0, 1]);
});
await check('an unknown tool is refused', async () => {
  await assert.rejects(a.client.callTool({ name: 'Ping', arguments: {} }), (e) => e.code === -32602 && /tool not found/.test(e.message));
});
await check('server/discover as a raw message', async () => {
  await a.transport.send({ jsonrpc: '2.0', id: 'discover-1', method: 'server/discover', params: {} });
  const r = await a.transport.wait((m) => m.id === 'discover-1');
  assert.deepEqual(r.result.supportedVersions, ['2024-11-05', '2025-03-26', '2025-06-18', '2025-11-25', '2026-07-28']);
  assert.equal(r.result.serverInfo.name, 'toy-mcp');
});
await check('list_changed after set reaches the peer and the listen', async () => {
  let changed = 0;
  a.client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
    changed += 1;
  });
  await a.transport.send({
    jsonrpc: '2.0', id: 'listen-1', method: 'subscriptions/listen',
    params: { filter: ['notifications/tools/list_changed', 'notifications/prompts/list_changed'] },
  });
  const ack = await a.transport.wait((m) => m.method === 'notifications/subscriptions/acknowledged');
  assert.deepEqual(ack.params, { subscriptionId: 'listen-1', filter: ['notifications/tools/list_changed'] });
  const set = await a.client.callTool({ name: 'tiers', arguments: { tiers: ['perform', 'session'] } });
  assert.equal(set.content[0].text, 'edit, perform, session');
  await a.transport.wait((m) => m.method === 'notifications/tools/list_changed' && m.params?.subscriptionId === 'listen-1');
  await a.transport.wait((m) => m.method === 'notifications/tools/list_changed' && !m.params);
  for (const end = Date.now() + 20000; changed < 2 && Date.now() < end; ) await new Promise((r) => setTimeout(r, 10));
  assert.equal(changed, 2);
  const { tools } = await a.client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['ping', 'meter', 'tiers']);
  assert.ok(tools[1].outputSchema);
  await a.transport.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'listen-1' } });
  const done = await a.transport.wait((m) => m.id === 'listen-1');
  assert.equal(done.result.serverInfo.name, 'toy-mcp');
});
const b = await open('2025-06-18');
await check('initialize with 2025-06-18', async () => {
  assert.equal(b.init.protocolVersion, '2025-06-18');
  // A program of its own: its tiers are its own.
  const { tools } = await b.client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['ping']);
});
await b.client.close();
await a.client.close();
console.log('all checks passed');
