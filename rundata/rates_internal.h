// What the readings and the rate log share.
#pragma once
#include "rundata/rates.h"

// The reading's line after those on the disk, with any lines the disk refused before.
void rate_log_add(const RateReading& r);
