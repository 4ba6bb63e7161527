// Lets the conformance suite start on node 20: its command line imports `globSync` from "fs", which
// node has only from version 22, for a subcommand the tests never run. Loaded with `node --import`;
// on a node that has `globSync` it changes nothing.
import fs from 'node:fs';
import { register } from 'node:module';

if (typeof fs.globSync !== 'function') {
  const shim = 'data:text/javascript,' + encodeURIComponent(
    "export * from 'node:fs'; import fs from 'node:fs'; export default fs;" +
    "export function globSync() { throw new Error('globSync needs node 22'); }");
  const hooks = 'data:text/javascript,' + encodeURIComponent(
    `export async function resolve(specifier, context, next) {
       if ((specifier === 'fs' || specifier === 'node:fs') && context.parentURL &&
           context.parentURL.includes('/@modelcontextprotocol/conformance/')) {
         return { url: ${JSON.stringify(shim)}, shortCircuit: true };
       }
       return next(specifier, context);
     }`);
  register(hooks);
}
