// The flows the root hosts: large-file windowing, the save flow and the
// close guard.
import { closeFlows } from "../close";
import { largeFileFlows } from "../largefile";
import { saveFlows } from "../save";
import { installPageFlows } from "./flows";

let installed = false;

export function installHostedFlows(): void {
  if (installed) return;
  installed = true;
  installPageFlows(largeFileFlows);
  installPageFlows(saveFlows);
  installPageFlows(closeFlows);
}
