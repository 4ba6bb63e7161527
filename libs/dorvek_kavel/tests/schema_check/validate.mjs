// Compiles every schema of a suite with ajv (Draft 2020-12, strict) and checks its cases.
//
// Usage: node validate.mjs SUITE.json, where the suite is {"schemas": {name: schema},
// "cases": [{"schema": name, "value": v, "valid": bool}]}. Exits 1 on any failure.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const Ajv2020 = require("ajv/dist/2020").default;

const suite = JSON.parse(readFileSync(process.argv[2], "utf8"));
// Strict, with the optional fields' ["x", "null"] types allowed.
const ajv = new Ajv2020({ strict: true, allowUnionTypes: true });
const integer = (lo, hi) => ({
  type: "number",
  validate: (x) => Number.isInteger(x) && x >= lo && (hi === undefined || x <= hi),
});
const float = (limit) => ({ type: "number", validate: (x) => Number.isFinite(x) && Math.abs(x) <= limit });
ajv.addFormat("uint8", integer(0, 255));
ajv.addFormat("int16", integer(-32768, 32767));
ajv.addFormat("uint32", integer(0, 4294967295));
ajv.addFormat("uint", integer(0));
ajv.addFormat("float", float(3.4028234663852886e38));
ajv.addFormat("double", float(Number.MAX_VALUE));

const failures = [];
const validators = new Map();
for (const [name, doc] of Object.entries(suite.schemas)) {
  try {
    validators.set(name, ajv.compile(doc));
  } catch (e) {
    failures.push(`${name}: does not compile: ${e.message}`);
  }
}
suite.cases.forEach((c, i) => {
  const validate = validators.get(c.schema);
  if (!validate) {
    failures.push(`case ${i}: no schema ${c.schema}`);
    return;
  }
  const ok = validate(c.value);
  if (ok !== c.valid) {
    const why = validate.errors ? `: ${ajv.errorsText(validate.errors)}` : "";
    failures.push(`case ${i} (${c.schema}) should be ${c.valid ? "valid" : "invalid"}: ${JSON.stringify(c.value)}${why}`);
  }
});
console.log(`${validators.size} schemas compiled, ${suite.cases.length} cases checked`);
for (const f of failures) console.log(f);
process.exit(failures.length ? 1 : 0);
