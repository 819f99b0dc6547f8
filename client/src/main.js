// Entry module; the boot sequence replaces the boot screen once it lands.
import "./settings.js";
