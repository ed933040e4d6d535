// Validates glTF files with the Khronos validator; prints one JSON line per
// file: {"path", "errors", "warnings", "messages": [first errors]}. Exit 0
// when every file was read (its findings are in the lines), 2 otherwise.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.join(__dirname, '..', '..', 'node_modules', 'gltf-validator'));

async function validate(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 100,
    externalResourceFunction: () => Promise.reject(new Error('external resources are not read')),
  });
  const errors = report.issues.messages.filter((m) => m.severity === 0).slice(0, 10);
  return {path: file, errors: report.issues.numErrors, warnings: report.issues.numWarnings,
          messages: errors.map((m) => `${m.code} ${m.pointer || ''} ${m.message}`)};
}

(async () => {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    try {
      console.log(JSON.stringify(await validate(file)));
    } catch (error) {
      console.log(JSON.stringify({path: file, errors: -1, warnings: 0, messages: [String(error)]}));
      failed = true;
    }
  }
  process.exit(failed ? 2 : 0);
})();
