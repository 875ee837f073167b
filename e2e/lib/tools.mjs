// The small X clients of the end-to-end tests (e2e/tools/*.c), built at test time.
//
//   buildTool(dir, name, packages)  compiles tools/<name>.c against the pkg-config
//                                   packages into dir; returns the program's path
//   buildMenuKeys(dir)              the client that clicks a menu title and types
//                                   keys through the X server (tools/menu_keys.c)
//   runTool(tool, args)             runs it; resolves with its exit code
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const toolsDir = path.join(path.dirname(path.dirname(fileURLToPath(import.meta.url))), "tools");

export function buildTool(dir, name, packages) {
  const out = path.join(dir, name);
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", ...packages], { encoding: "utf8" });
  execFileSync("cc", ["-o", out, path.join(toolsDir, `${name}.c`), ...flags.trim().split(/\s+/)]);
  return out;
}

export function buildMenuKeys(dir) {
  return buildTool(dir, "menu_keys", ["xtst", "x11"]);
}

export function runTool(tool, args) {
  return new Promise((resolve) => {
    const c = spawn(tool, args, { stdio: ["ignore", "ignore", "inherit"] });
    c.on("exit", (code) => resolve(code));
  });
}
