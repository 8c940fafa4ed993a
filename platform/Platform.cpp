// The Linux stand-ins for platform services; each lives in its own folder here.
