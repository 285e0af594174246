// Bench helper: every safe read is one process_vm_readv, counted here on its way to the kernel.
#pragma once

extern long safe_reads;
