#include "commandssender.h"
