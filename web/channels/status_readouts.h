#pragma once

struct GpsStampStatus;
class ParamTree;

// The GPS read-outs every update and JSON reply shows: lock, NMEA data, the
// time of the latest NMEA second (or of the pulse's second when the two lie 5 s
// or more apart), the offset still to compensate and the samples between
// sentences. Sets the read-out entries (which mark only what changed) and the
// tree's copy of them.
void refreshGpsReadouts(ParamTree& tree, const GpsStampStatus& status);
