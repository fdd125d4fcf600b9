// For each file, reads one table with the npm package mdb-reader and prints
// "FILE<tab>rows N" when its rows carry the IDs 0 .. N-1 in order with the
// names "row ID", else "FILE<tab>error ..." or "FILE<tab>bad ...".
// usage: node mdbreader_ids.js NODE_MODULES TABLE FILE...
const path = require("path");
const fs = require("fs");
const MDBReader = require(path.join(process.argv[2], "mdb-reader")).default;

const table = process.argv[3];
for (const file of process.argv.slice(4)) {
    let answer;
    try {
        const rows = new MDBReader(fs.readFileSync(file)).getTable(table).getData();
        answer = `rows ${rows.length}`;
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].ID !== i || rows[i].Name !== `row ${i}`) {
                answer = `bad row ${i}: ID ${rows[i].ID}, Name ${rows[i].Name}`;
                break;
            }
    } catch (e) {
        answer = `error ${String(e && e.message ? e.message : e).replace(/\s+/g, " ")}`;
    }
    console.log(`${file}\t${answer}`);
}
