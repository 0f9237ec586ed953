// Prints what ical.js reads of a vCard file: one jCard per card, as JSON, on standard output.
// usage: node read_icaljs.cjs NPM_FOLDER FILE
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [npmFolder, file] = process.argv.slice(2);
// ical.js as the npm folder holds it, through its package's own entry for require().
const ICAL = createRequire(path.join(path.resolve(npmFolder), 'package.json'))('ical.js');
const parsed = ICAL.parse(fs.readFileSync(file, 'utf8'));
// One card parses to a jCard, several to a list of them.
const cards = parsed.length > 0 && Array.isArray(parsed[0]) ? parsed : [parsed];
process.stdout.write(JSON.stringify(cards));
