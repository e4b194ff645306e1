#pragma once
// What the device interface asks of the board's chips: the MPEG encoder
// (cxd.h), the video decoder (decoder.h), the sound processor with its DSP
// (msp.h), and the tuner (tuner.h).
#include <cstdint>

#include "drivers/fpga/cxd.h"
#include "drivers/fpga/decoder.h"
#include "drivers/fpga/fpga.h"
#include "drivers/fpga/msp.h"
#include "drivers/fpga/tuner.h"
