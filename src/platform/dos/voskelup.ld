/* The DOS program as a .COM image: one 64 KiB segment, loaded at offset
   0x100 after the program segment prefix, code, data, zeroed data and the
   stack in that order. The entry stub comes first, as DOS starts at 0x100. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The program segment prefix that DOS puts before the image. */
voskelPrefix = 0;

/* The deepest run, a stop with its words, takes under 2 KiB of it (the DOS
   tests measure it); the rest is for the interrupt handlers of the BIOS and
   of resident programs, which run on the program's stack. */
STACK_SIZE = 0x1000;

/* DOS gives a .COM the segment up to FFFEh for its own first stack; the
   program's end stays a paragraph below. What it leaves free of that is
   room for the code still to come, and the link fails once less than
   ROOM_MARGIN is left, long before the segment is full. */
SEGMENT_END = 0xFFF0;
ROOM_MARGIN = 0x3000;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
  __image_end = .;
  .bss (NOLOAD) : ALIGN(16) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  . = ALIGN(16);
  __stack_bottom = .;
  . += STACK_SIZE;
  __stack_top = .;
  __program_paragraphs = (__stack_top + 15) / 16;
  __segment_free = SEGMENT_END - __stack_top;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.hash) *(.dynsym) *(.dynstr) }
}

/* Constructors would need running at start; the program has none, and a new
   one must not go unnoticed. */
ASSERT(SIZEOF(.init_array) == 0, "the DOS program runs no static constructors")
ASSERT(__stack_top <= SEGMENT_END, "the program, its data and its stack must fit one 64 KiB segment")
ASSERT(__stack_top <= SEGMENT_END - ROOM_MARGIN, "the program, its data and its stack must leave 12 KiB of the 64 KiB segment free")
