// A small HTTPS server for updater tests: node https_server.mjs CERT KEY ROUTES
// prints its port, then serves each path as the ROUTES JSON file says (read
// again on every request): {"/path": {"status", "file", "chunked", "location"}}.
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';

const [cert, key, routes] = process.argv.slice(2);
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  let table = {};
  try { table = JSON.parse(readFileSync(routes, 'utf8')); } catch { /* none yet */ }
  const r = table[new URL(req.url, 'https://x').pathname];
  if (!r) { res.writeHead(404); res.end('not found'); return; }
  if (r.location) { res.writeHead(r.status ?? 302, { Location: r.location }); res.end(); return; }
  const body = r.file ? readFileSync(r.file) : Buffer.from(r.body ?? '');
  if (r.chunked) {
    res.writeHead(r.status ?? 200, { 'Content-Type': 'application/octet-stream' });
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    setTimeout(() => res.end(body.subarray(half)), 20);
  } else {
    res.writeHead(r.status ?? 200, { 'Content-Length': body.length });
    res.end(body);
  }
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
