// Checks generated JSON Schemas with ajv: each must compile as a strict 2020-12 schema, accept the
// instances listed under "valid" and refuse those under "invalid".
// Usage: node validate.mjs cases.json, where the file holds [{name, schema, valid?, invalid?}, ...].
// Prints one line per case and exits 1 when any case fails.
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";

const ajv = new Ajv2020({ strict: true, allowUnionTypes: true });
const whole = (lo, hi) => ({
  type: "number",
  validate: (x) => Number.isInteger(x) && (lo === undefined || x >= lo) && (hi === undefined || x <= hi),
});
ajv.addFormat("uint", whole(0));
ajv.addFormat("uint8", whole(0, 255));
ajv.addFormat("uint16", whole(0, 65535));
ajv.addFormat("uint32", whole(0, 4294967295));
ajv.addFormat("uint64", whole(0));
ajv.addFormat("int16", whole(-32768, 32767));
ajv.addFormat("int64", whole());
ajv.addFormat("float", { type: "number", validate: () => true });
ajv.addFormat("double", { type: "number", validate: () => true });

const cases = JSON.parse(readFileSync(process.argv[2], "utf8"));
let failed = 0;
for (const c of cases) {
  let problem = null;
  try {
    const check = ajv.compile(c.schema);
    for (const v of c.valid ?? []) {
      if (!check(v)) problem ??= `refused ${JSON.stringify(v)}: ${ajv.errorsText(check.errors)}`;
    }
    for (const v of c.invalid ?? []) {
      if (check(v)) problem ??= `accepted ${JSON.stringify(v)}`;
    }
  } catch (e) {
    problem = `does not compile: ${e.message}`;
  }
  if (problem) {
    failed++;
    console.log(`FAIL ${c.name}: ${problem}`);
  } else {
    console.log(`ok ${c.name}`);
  }
}
process.exit(failed ? 1 : 0);
