#include "decode/stream_decoder.h"
