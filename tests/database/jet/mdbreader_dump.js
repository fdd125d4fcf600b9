// Prints a table read by the npm package mdb-reader as JSON lines in the
// conventions of `orv-mdb export`: NULL fields left out, booleans 1/0,
// numbers as numbers, dates as ISO text, binary as {"$binary": base64}.
// usage: node mdbreader_dump.js NODE_MODULES FILE [TABLE]   (no TABLE: table names)
const path = require("path");
const fs = require("fs");
const MDBReader = require(path.join(process.argv[2], "mdb-reader")).default;

const reader = new MDBReader(fs.readFileSync(process.argv[3]));
if (process.argv.length < 5) {
    for (const name of reader.getTableNames()) console.log(name);
    process.exit(0);
}
const table = reader.getTable(process.argv[4]);
const columns = table.getColumns();
const pad = (n, w) => String(n).padStart(w, "0");
for (const row of table.getData()) {
    const out = [];
    for (const col of columns) {
        const v = row[col.name];
        if (v === null || v === undefined) continue;
        let text;
        if (typeof v === "boolean") text = v ? "1" : "0";
        else if (v instanceof Date) {
            // mdb-reader builds dates from the stored value as UTC wall-clock time
            text = JSON.stringify(`${pad(v.getUTCFullYear(), 4)}-${pad(v.getUTCMonth() + 1, 2)}-${pad(v.getUTCDate(), 2)}T` +
                `${pad(v.getUTCHours(), 2)}:${pad(v.getUTCMinutes(), 2)}:${pad(v.getUTCSeconds(), 2)}`);
        } else if (Buffer.isBuffer(v)) text = JSON.stringify({ $binary: v.toString("base64") });
        else if (col.type === "currency" || col.type === "numeric") text = String(Number(v));
        else if (typeof v === "bigint") text = v.toString();
        else if (typeof v === "number") text = String(v);
        else text = JSON.stringify(v);
        out.push(JSON.stringify(col.name) + ":" + text);
    }
    console.log("{" + out.join(",") + "}");
}
