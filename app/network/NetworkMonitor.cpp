// NetworkMonitor: the port's meta-object lives here.
#include "network/NetworkMonitor.h"
