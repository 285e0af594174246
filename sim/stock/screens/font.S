// The typeface of the stock screens, carried in the executable's read-only data.
  .section .rodata
  .balign 16
  .global stock_font
  .global stock_font_end
stock_font:
  .incbin FONT_FILE
stock_font_end:
  .section .note.GNU-stack, "", %progbits
