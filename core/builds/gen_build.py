#!/usr/bin/env python3
"""Writes the per-build table of a simulated stock build, read off its linked stand-in: its
build-id, the note's offset, the offset of every stock symbol that build.h lists, the stock and
patched words of every single-instruction patch site, and the listed call sites. What the build
lacks (build.h's STOCK_LACKS_<build>) is written as 0; anything else missing stops the build."""
import argparse
import re
import struct

PT_LOAD = 1
SHT_SYMTAB = 2
SHT_RELA = 4
NT_GNU_BUILD_ID = 3
STT_FUNC = 2
PACIASP = 0xD503233F
BTI_C = 0xD503245F
# stock functions the stand-in begins with BTI c (hand-written in the .S files under sim/stock/)
BTI_C_ENTRIES = {"stock_bar_tick", "stock_srec_stop", "stock_voice_release", "stock_release_prep", "stock_meter_take",
                 "stock_meter_release", "stock_meter_reset"}
# those whose first word the library checks for BTI c alone: nothing else will do
BTI_C_ONLY = {"stock_meter_take", "stock_meter_release", "stock_meter_reset"}


def is_ldr_w(w):
    """LDR Wt, [Xn, #imm]: a 32-bit load of a field"""
    return (w & 0xFFC00000) == 0xB9400000


def is_ldrb(w):
    """LDRB Wt, [Xn, #imm]: a load of a flag byte"""
    return (w & 0xFFC00000) == 0x39400000


def movz_w(imm):
    """MOVZ Wt, #imm into the load's own register"""
    return lambda w: 0x52800000 | imm << 5 | (w & 0x1F)


def is_cmp_w(imm):
    """CMP Wn, #imm (SUBS WZR, Wn, #imm)"""
    return lambda w: (w & 0xFFFFFC1F) == (0x7100001F | imm << 10)


def cmp_w(imm):
    """the same comparison against another constant"""
    return lambda w: (w & ~(0xFFF << 10)) | imm << 10


def is_ldr_x(w):
    """LDR Xt, [Xn, #imm]: a 64-bit load of a field"""
    return (w & 0xFFC00000) == 0xF9400000


def ldr_x_field(offset):
    """the same load from another field of the object"""
    return lambda w: (w & ~(0xFFF << 10)) | (offset // 8) << 10


def is_blr(reg):
    """BLR Xn: a call through a register"""
    return lambda w: w == 0xD63F0000 | reg << 5


def is_movz_w(imm):
    """MOVZ Wt, #imm"""
    return lambda w: (w & 0xFFFFFFE0) == (0x52800000 | imm << 5)


# Single-instruction sites: the label in the stand-in and the word the library writes there.
INSN_SITES = {
    # LDRB wt, [xn, xm] -> MOVZ wt, #1 (the light always dimmed)
    "tapled": ("stock_tapled_site", lambda w: (w & 0xFFE00C00) == 0x38600800,
               lambda w: 0x52800020 | (w & 0x1F)),
    # the drum-track limit: 16
    "track_limit": ("stock_track_limit_site", is_ldr_w, movz_w(16)),
    "track_load_limit": ("stock_track_load_limit_site", is_ldr_w, movz_w(16)),
    "track_canadd_limit": ("stock_track_canadd_limit_site", is_ldr_w, movz_w(16)),
    # Half and Double Seq over every track: 127
    "seqtracks_half_length": ("stock_half_seq_length_site", is_ldr_w, movz_w(127)),
    "seqtracks_half_events": ("stock_half_seq_events_site", is_ldr_w, movz_w(127)),
    "seqtracks_double_length": ("stock_double_seq_length_site", is_ldr_w, movz_w(127)),
    "seqtracks_double_events": ("stock_double_seq_events_site", is_ldr_w, movz_w(127)),
    "seqtracks_double_automation": ("stock_double_seq_automation_site", is_ldr_w, movz_w(127)),
    # MOVZ w5, #0x20a8 (the Sample screen's mode): kept by the Sample Record erase's veneer
    "clearpad_sr": ("stock_erase_pad_mode_site", lambda w: w == 0x52841505, lambda w: w),
    # the voice engine's mute-flag loads: the library replaces each with a veneer of its own
    # (the patched word is the stock's)
    "padevmute_voice": ("stock_voice_site", is_ldrb, lambda w: w),
    "padevmute_ramp": ("stock_ramp_site", is_ldrb, lambda w: w),
    "padevmute_rampreset": ("stock_rampreset_site", is_ldrb, lambda w: w),
    "padevmute_mix": ("stock_mix_site", is_ldrb, lambda w: w),
    "padevmute_mixreset": ("stock_mixreset_site", is_ldrb, lambda w: w),
    "mutefade": ("stock_mutefade_site", is_ldrb, lambda w: w),
    # the fader menu's Kit Volume write: target 0x100 -> 0x101, scope 1 -> 0 (the current track)
    "trackvol_target": ("stock_trackvol_target_site", lambda w: w == 0x52802004, lambda w: 0x52802024),
    "trackvol_scope": ("stock_trackvol_scope_site", lambda w: w == 0x52800023, lambda w: 0x52800003),
    # the SEQ pad colour's fixed used colour, ORR Wd, WZR, #0xffff00 (a veneer loads another)
    "seqpads_cp2": ("stock_seq_pad_used_site", lambda w: (w & 0xFFFFFFE0) == 0x32183FE0, lambda w: w),
    # the SEQ pad colour's LED call through a register: BLR x3
    "seqpads_cp4": ("stock_seq_pad_set_site", is_blr(3), lambda w: w),
    # Chop mode's pad light paints through the target its light object holds: BLR x3
    "chopflash_paint": ("stock_chop_pad_paint_site", is_blr(3), lambda w: w),
    # the Looper's time signature: ADD Xd, Xn, #0xe0 (the shared list) -> #0x550 (the audio
    # thread's copy), and the list reader's BL that follows -> NOP
    "tsperseq_looper_add": ("stock_looper_ts_site", lambda w: (w & 0xFFFFFC00) == 0x91038000,
                            lambda w: 0x91154000 | (w & 0x3FF)),
    "tsperseq_looper_call": ("stock_looper_ts_call", lambda w: (w & 0xFC000000) == 0x94000000,
                             lambda w: 0xD503201F),
    # Scale mode: the Tune popup's CBNZ to its scale name -> NOP; the 16 Levels pad input's BLR x9
    "scale_tune_text": ("stock_l16_tune_text_site", lambda w: (w & 0xFF000000) == 0x35000000,
                        lambda w: 0xD503201F),
    "scale_chord_pad_blr": ("stock_l16_pad_input_site", is_blr(9), lambda w: w),
}


def logic_imm_mask(w):
    """AND/ANDS Wd, Wn, #0xF"""
    return (w & 0x9FFFFC00) == 0x12000C00 and (w >> 29 & 3) in (0, 3)


def chop_sites():
    """Chop mode's limit rows and words (chop_words.S)."""
    rows = [f"stock_chop_mask{n}" for n in range(1, 8)] + ["stock_chop_allow1", "stock_chop_allow2",
            "stock_chop_room", "stock_chop_past_last1", "stock_chop_past_last2"] + \
           [f"stock_chop_bank_end{n}" for n in range(1, 6)]
    kinds = [(logic_imm_mask, lambda w: (w & ~(0x3F << 10)) | 6 << 10)] * 7 + \
            [(lambda w: (w & 0xFFFFFC00) == 0x52000000, lambda w: 0x52800020 | (w & 0x1F))] * 2 + \
            [(is_cmp_w(16), cmp_w(128))] + [(is_cmp_w(15), cmp_w(63))] * 2 + \
            [(lambda w: (w & 0xFFFF0C10) == 0x7A4F0800,
              lambda w: 0x7A400000 | (w >> 5 & 0x1F) << 16 | (w & 0xF3EF))] * 5
    sites = {f"chop_limit{i + 1}": (rows[i] + "_site",) + kinds[i] for i in range(17)}
    sites.update({
        "chop_k3_double": ("stock_chop_k3_range_hi", lambda w: w == 0x40100000, lambda w: 0x401C0000),
        "chop_k3_cmp": ("stock_chop_k3_manual_site", lambda w: w == 0x7100101F, lambda w: 0x71001C1F),
        "chop_k3_fmov1": ("stock_chop_k3_top_site", lambda w: w == 0x1E221000, lambda w: 0x1E239000),
        "chop_k3_fmov2": ("stock_chop_k3_clamp_top_site", lambda w: w == 0x1E221000, lambda w: 0x1E239000),
        "chop_thrmax": ("stock_chop_thr_room_site", lambda w: w == 0x710202BF, lambda w: w),
        "chop_zerosnap": ("stock_chop_snap_site", lambda w: w == 0x54003E41, lambda w: 0xD503201F),
    })
    return sites


INSN_SITES.update(chop_sites())


# The build for stock 1.3.0: its limits are compared constants, and Half/Double Seq read a
# 64-bit span of the track-rules object (the full span lies at +16) or move the constant 1.
INSN_SITES_130 = dict(INSN_SITES)
INSN_SITES_130.update({
    "track_limit": ("stock_track_limit_site", is_cmp_w(1), cmp_w(16)),
    "track_load_limit": ("stock_track_load_limit_site", is_cmp_w(8), cmp_w(128)),
    "seqtracks_half_length": ("stock_half_seq_length_site", is_ldr_x, ldr_x_field(16)),
    "seqtracks_half_events": ("stock_half_seq_events_site", is_ldr_x, ldr_x_field(16)),
    "seqtracks_double_length": ("stock_double_seq_length_site", is_ldr_x, ldr_x_field(16)),
    "seqtracks_double_events": ("stock_double_seq_events_site", is_ldr_x, ldr_x_field(16)),
    "seqtracks_double_automation": ("stock_double_seq_automation_site", is_movz_w(1), movz_w(127)),
    # the fader level's read of the Kit Volume target
    "trackvol_level": ("stock_trackvol_level_site", lambda w: w == 0x52802004, lambda w: 0x52802024),
    # per-sequence time signatures, each kept under a veneer of the library's (the patched word is
    # the stock's): the sequence copy's STR Xt, [x19, #152] of the source's list, the load's
    # TBZ w1, #0 and the K2 loop's MOVZ w22, #0
    "tsperseq_copy": ("stock_seqcopy_ts_site", lambda w: (w & 0xFFFFFFE0) == 0xF9004E60, lambda w: w),
    "tsperseq_load": ("stock_load_ts_site", lambda w: (w & 0xFFF8001F) == 0x36000001, lambda w: w),
    "tsperseq_k2": ("stock_k2_ts_site", is_movz_w(0), lambda w: w),
    # Zero Snap: a conditional compare of the snap cell, made a plain compare of it with itself
    "chop_zerosnap": ("stock_chop_snap_site", lambda w: (w & 0xFFFFFC1F) == 0x7A411800,
                      lambda w: 0x6B00001F | (w >> 5 & 0x1F) << 16 | (w & 0x3E0)),
})

# Sites whose veneer resumes at a label of the stand-in: the words from the site to it.
INSN_SPANS = {"tsperseq_copy": ("stock_seqcopy_ts_resume", 15)}

# Call sites a build's caller holds more than one of: the label at the BL. The SEQ pad paint
# asks for the current sequence and then each pad's.
CALL_SITES = {
    "seqpads1": "stock_seq_pads_current_site",
    "seqpads2": "stock_seq_pads_pad_site",
    "eq_stereo1": "stock_vr_stereo1_site",
    "eq_stereo2": "stock_vr_stereo2_site",
    "eq_mono1": "stock_vr_mono1_site",
    "eq_mono2": "stock_vr_mono2_site",
}

# Stock 1.3.0's SAMPLE-mode paints light the lower and the upper row of pads through a call each;
# its SEQ pad colour sets the current sequence's pad by a direct call beside the other pads' one.
CALL_SITES_130 = dict(CALL_SITES)
CALL_SITES_130.update({
    "padled_msel1": "stock_ppl_paint_pad_lower",
    "padled_msel2": "stock_ppl_paint_focus_lower",
    "padled_msel3": "stock_ppl_paint_pad_upper",
    "padled_msel4": "stock_ppl_paint_focus_upper",
    "seqpads_cp4d": "stock_seq_pad_set_site",
    "chopflash_paintd": "stock_chop_pad_paint_site",
})

BUILDS = {
    "current": ("STOCK_LACKS_CURRENT", INSN_SITES, CALL_SITES, "stock_layout::build_current"),
    "130": ("STOCK_LACKS_130", INSN_SITES_130, CALL_SITES_130, "stock_layout::build_130"),
}


class Elf:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 2 or d[5] != 1:
            raise SystemExit(f"{path}: not a little-endian ELF64 file")
        (self.phoff, self.shoff) = struct.unpack_from("<QQ", d, 0x20)
        (self.phentsize, self.phnum, self.shentsize, self.shnum, self.shstrndx) = \
            struct.unpack_from("<HHHHH", d, 0x36)
        self.loads = []
        for i in range(self.phnum):
            p_type, _flags, off, vaddr, _pa, filesz, _memsz, _al = \
                struct.unpack_from("<IIQQQQQQ", d, self.phoff + i * self.phentsize)
            if p_type == PT_LOAD:
                self.loads.append((vaddr, off, filesz))
        self.first_vaddr = min(v for v, _, _ in self.loads)
        self.sections = []
        for i in range(self.shnum):
            self.sections.append(struct.unpack_from("<IIQQQQIIQQ", d, self.shoff + i * self.shentsize))
        shstr = self.sections[self.shstrndx]
        self.names = {self.cstr(shstr[4] + s[0]): s for s in self.sections}

    def cstr(self, off):
        return self.data[off:self.data.index(b"\0", off)].decode()

    def file_offset(self, vaddr):
        for v, off, size in self.loads:
            if v <= vaddr < v + size:
                return off + vaddr - v
        raise SystemExit(f"address 0x{vaddr:x} is not in the file")

    def symbols(self):
        syms = {}
        for s in self.sections:
            if s[1] != SHT_SYMTAB:
                continue
            strtab = self.sections[s[6]]
            for i in range(s[5] // s[9]):
                name, info, _other, _shndx, value, size = struct.unpack_from("<IBBHQQ", self.data, s[4] + i * s[9])
                if value:
                    syms[self.cstr(strtab[4] + name)] = (value, info & 0xF, size)
        return syms

    def relocated(self):
        """Addresses that the dynamic loader fills in (their file bytes mean nothing)."""
        places = set()
        for s in self.sections:
            if s[1] == SHT_RELA:
                for i in range(s[5] // s[9]):
                    places.add(struct.unpack_from("<Q", self.data, s[4] + i * s[9])[0])
        return places

    def qword(self, vaddr):
        return struct.unpack_from("<q", self.data, self.file_offset(vaddr))[0]

    def word(self, vaddr):
        return struct.unpack_from("<I", self.data, self.file_offset(vaddr))[0]


def macro_names(header, macro):
    text = open(header).read()
    m = re.search(r"#define " + macro + r"\(X\)((?:.*\\\n)*.*)", text)
    if not m:
        raise SystemExit(f"{header}: no {macro}")
    return re.findall(r"X\((\w+)\)", m.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--build", choices=sorted(BUILDS), default="current")
    a = ap.parse_args()
    lacks_macro, insn_sites, call_labels, traits = BUILDS[a.build]
    lacks = set(macro_names(a.header, lacks_macro))

    elf = Elf(a.binary)
    note = elf.names.get(".note.gnu.build-id")
    if not note:
        raise SystemExit(f"{a.binary}: no build-id note")
    note_vaddr = note[3]
    off = elf.file_offset(note_vaddr)
    namesz, descsz, ntype = struct.unpack_from("<III", elf.data, off)
    if (namesz, descsz, ntype) != (4, 20, NT_GNU_BUILD_ID):
        raise SystemExit(f"{a.binary}: unexpected build-id note")
    build_id = elf.data[off + 16:off + 36].hex()

    syms = elf.symbols()
    # every stock function begins with PACIASP, as the real ones do: the hooks rely on it; the few
    # that the stand-in begins with the BTI c landing pad instead are named
    for name, (value, kind, _size) in syms.items():
        if kind != STT_FUNC or not name.startswith("stock_"):
            continue
        allowed = (BTI_C,) if name in BTI_C_ONLY else (PACIASP, BTI_C) if name in BTI_C_ENTRIES else (PACIASP,)
        if elf.word(value) not in allowed:
            first = "BTI c" if name in BTI_C_ONLY else "PACIASP or BTI c" if name in BTI_C_ENTRIES else "PACIASP"
            raise SystemExit(f"{name} does not begin with {first} (0x{elf.word(value):08x})")
    out = ["// Generated by core/builds/gen_build.py from the linked stand-in. Do not edit.",
           '#include "core/builds/build.h"', "",
           "const stock_build this_build = {",
           f'    "{build_id}",',
           f"    0x{note_vaddr - elf.first_vaddr:x},",
           "    {"]
    for name in macro_names(a.header, "STOCK_FUNCTIONS") + macro_names(a.header, "STOCK_DATA"):
        if name in lacks:
            out.append(f"        0,  // {name}: not in this build")
            continue
        if name not in syms:
            raise SystemExit(f"{a.binary}: no symbol {name}")
        out.append(f"        0x{syms[name][0] - elf.first_vaddr:x},  // {name}")
    out.append("    },")
    out.append("    {")
    for name in macro_names(a.header, "STOCK_INSNS"):
        if name in lacks:
            out.append(f"        {{0, 0, 0}},  // {name}: not in this build")
            continue
        label, check, patched = insn_sites[name]
        if label not in syms:
            raise SystemExit(f"{a.binary}: no symbol {label} for {name}")
        site = syms[label][0]
        word = elf.word(site)
        if not check(word):
            raise SystemExit(f"{name}: unexpected word 0x{word:08x} at {label}")
        if name in INSN_SPANS:
            resume, words = INSN_SPANS[name]
            if resume not in syms or syms[resume][0] - site != 4 * words:
                raise SystemExit(f"{name}: {resume} is not {words} words after {label}")
        out.append(f"        {{0x{site - elf.first_vaddr:x}, 0x{word:08x}, 0x{patched(word):08x}}},  // {name}")
    out.append("    },")
    out += vtables(elf, syms, macro_names(a.header, "STOCK_VTABLES"), macro_names(a.header, "STOCK_SCREENS"), lacks)
    out += call_sites(elf, syms, macro_calls(a.header), lacks, call_labels)
    out += code_blocks(elf, syms, a.header)
    out += ["    1,  // simulated", f"    {traits},", "};", ""]
    open(a.out, "w").write("\n".join(out))


def macro_calls(header):
    text = open(header).read()
    m = re.search(r"#define STOCK_CALLS\(X\)((?:.*\\\n)*.*)", text)
    if not m:
        raise SystemExit(f"{header}: no STOCK_CALLS")
    return re.findall(r"X\((\w+),\s*(\w+),\s*(\w+)\)", m.group(1))


def code_blocks(elf, syms, header):
    """The words of each listed run, from the start of its stock function."""
    text = open(header).read()
    m = re.search(r"#define STOCK_BLOCKS\(X\)((?:.*\\\n)*.*)", text)
    if not m:
        raise SystemExit(f"{header}: no STOCK_BLOCKS")
    out = ["    {"]
    for name, function, count in re.findall(r"X\((\w+),\s*(\w+),\s*(\d+)\)", m.group(1)):
        if function not in syms:
            raise SystemExit(f"no symbol {function} for code block {name}")
        start, _kind, size = syms[function]
        if size < 4 * int(count):
            raise SystemExit(f"code block {name}: {function} holds fewer than {count} words")
        words = ", ".join(f"0x{elf.word(start + 4 * i):08x}" for i in range(int(count)))
        out.append(f"        {{0x{start - elf.first_vaddr:x}, {{{words}}}}},  // {name}")
    out.append("    },")
    return out


def bl_target(at, w):
    """Where a BL at `at` goes, or None for another instruction."""
    if (w & 0xFC000000) != 0x94000000:
        return None
    imm = w & 0x3FFFFFF
    if imm & 0x2000000:
        imm -= 1 << 26
    return at + 4 * imm


def call_sites(elf, syms, calls, lacks, labels):
    """The one BL to the callee inside the caller (or at the build's label for it), with its word."""
    out = ["    {"]
    for name, caller, callee in calls:
        if name in lacks:
            out.append(f"        {{0, 0}},  // {name}: not in this build")
            continue
        for sym in (labels.get(name, caller), callee):
            if sym not in syms:
                raise SystemExit(f"no symbol {sym} for call site {name}")
        target = syms[callee][0]
        if name in labels:
            at = syms[labels[name]][0]
            w = elf.word(at)
            if bl_target(at, w) != target:
                raise SystemExit(f"call site {name}: no BL to {callee} at {labels[name]}")
            out.append(f"        {{0x{at - elf.first_vaddr:x}, 0x{w:08x}}},  // {name}")
            continue
        start, _kind, size = syms[caller]
        found = []
        for at in range(start, start + size, 4):
            w = elf.word(at)
            if bl_target(at, w) == target:
                found.append((at, w))
        if len(found) != 1:
            raise SystemExit(f"call site {name}: {len(found)} BLs to {callee} in {caller}")
        at, w = found[0]
        out.append(f"        {{0x{at - elf.first_vaddr:x}, 0x{w:08x}}},  // {name}")
    out.append("    },")
    return out


def vtable_symbol(elf, syms, cls):
    name = f"_ZTV{len(cls)}{cls}"
    if name not in syms:
        raise SystemExit(f"no vtable {name} for stock class {cls}")
    return syms[name]


def secondary_distance(elf, syms, cls):
    """Distance from a class's vtable address point to the one of its second base: the second
    group starts with a negative offset-to-top, the first word the loader does not relocate."""
    start, _kind, size = vtable_symbol(elf, syms, cls)
    relocated = elf.relocated()
    for at in range(start + 16, start + size, 8):
        if at not in relocated and elf.qword(at) < 0:
            return at - start
    raise SystemExit(f"stock screen {cls} has no second base")


def vtables(elf, syms, classes, screens, lacks):
    out = ["    {"]
    for cls in classes + screens:
        if cls in lacks:
            out.append(f"        0,  // {cls}: not in this build")
            continue
        out.append(f"        0x{vtable_symbol(elf, syms, cls)[0] + 16 - elf.first_vaddr:x},  // {cls}")
    out.append("    },")
    distances = {secondary_distance(elf, syms, cls) for cls in screens if cls not in lacks}
    if len(distances) != 1:
        raise SystemExit(f"stock screens differ in their second vtable's distance: {sorted(distances)}")
    out.append(f"    0x{distances.pop():x},")
    return out


if __name__ == "__main__":
    main()
