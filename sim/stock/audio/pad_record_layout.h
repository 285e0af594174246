// Offsets the Sample Record STOP handler (pad_record_stop.S) reads, checked against the stock
// layout in pad_record.cpp.
#pragma once
#define SRSTOP_SCREEN 8        // the handler's screen object (the mode manager)
#define SRSTOP_MODE 16         // the mode word the handler stores (32-bit)
#define SRSTOP_SCREEN_MODE 0   // the screen's mode word (32-bit)
#define SRSTOP_SAMPLE 8360
#define SRSTOP_RECORD 8361
