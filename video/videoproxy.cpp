#include "video/videoproxy.h"
