// The window layer: every view lives in a folder of its own here.
