#include "video/videoproxy.h"
#include "video/videolinks.h"
