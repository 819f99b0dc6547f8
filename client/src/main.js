// Entry module: boots the client, replacing the boot screen.
import { start } from "./gate.js";

start();
