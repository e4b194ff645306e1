#include "ui/guide/programactions.h"
