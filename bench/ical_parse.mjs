// The floor for an export: node reads a vCard file and parses it with ical.js, nothing more.
// Prints how many cards it read.
//
// usage: node ical_parse.mjs ICAL_JS_FOLDER FILE
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file] = process.argv.slice(2);
const { default: ICAL } = await import(pathToFileURL(join(folder, "dist", "ical.js")).href);
const parsed = ICAL.parse(readFileSync(file, "utf8"));
// One card parses to a card, several to a list of them.
console.log(`cards ${parsed[0] === "vcard" ? 1 : parsed.length}`);
