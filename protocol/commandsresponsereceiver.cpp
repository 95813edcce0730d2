#include "commandsresponsereceiver.h"
