// The vault engine and its runtime; each subsystem lives in its own folder here.
