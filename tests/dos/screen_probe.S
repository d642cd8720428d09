/* SCRPROBE.COM, a tool of the DOS tests: after a run, it writes what the
   screen shows to the file named on its command line, for the test to read
   on the host. The file holds a header of six bytes (the video mode, the
   columns, the last row's number from the BIOS data, the cursor's row and
   column, the active page) and then the 4000 bytes of B800:0000, the 80x25
   cells of page 0 as character and attribute.
   SCRPROBE /G instead switches to graphics mode 13h, to start a run in.
   SCRPROBE /K marks the keyboard as one of 83 keys in the BIOS data, where
   Ctrl and Scroll Lock is the Break key: DOSBox's keyboard has no other way
   to give a Ctrl-Break.
   SCRPROBE /B waits up to five seconds for a Ctrl-Break (INT 1Bh) and ends
   with ERRORLEVEL 1 when one came, 0 otherwise: whether one can be sent. */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movw    $0x81, %si
skip:   lodsb
        cmpb    $' ', %al
        je      skip
        cmpb    $'\t', %al
        je      skip
        decw    %si
        cmpb    $'/', (%si)
        jne     named
        cmpb    $'B', 1(%si)
        je      wait_break
        cmpb    $'K', 1(%si)
        jne     graphics
        pushw   %es
        movw    $0x40, %ax
        movw    %ax, %es
        andb    $0xef, %es:0x96
        popw    %es
        movw    $0x4c00, %ax
        int     $0x21
graphics:
        movw    $0x0013, %ax
        int     $0x10
        movw    $0x4c00, %ax
        int     $0x21

named:  movw    %si, %di
end:    movb    (%di), %al
        cmpb    $' ', %al
        jbe     ended
        incw    %di
        jmp     end
ended:  movb    $0, (%di)

        movb    $0x0f, %ah
        int     $0x10
        movb    %al, header
        movb    %ah, header+1
        movb    %bh, header+5
        pushw   %es
        movw    $0x40, %ax
        movw    %ax, %es
        movb    %es:0x84, %al
        popw    %es
        movb    %al, header+2
        movb    header+5, %bh
        movb    $0x03, %ah
        int     $0x10
        movb    %dh, header+3
        movb    %dl, header+4

        movw    %si, %dx
        movb    $0x3c, %ah
        xorw    %cx, %cx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $6, %cx
        movw    $header, %dx
        int     $0x21
        jc      failed
        pushw   %ds
        movw    $0xb800, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        movw    $4000, %cx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        jc      failed
        movb    $0x3e, %ah
        int     $0x21
        jc      failed
        movw    $0x4c00, %ax
        int     $0x21
failed: movw    $0x4c01, %ax
        int     $0x21

wait_break:
        movw    $0x351b, %ax
        int     $0x21
        movw    %bx, old_break
        movw    %es, old_break+2
        pushw   %cs
        popw    %es
        movw    $0x251b, %ax
        movw    $on_break, %dx
        int     $0x21
        pushw   %es
        movw    $0x40, %ax
        movw    %ax, %es
        movw    %es:0x6c, %bx           /* BIOS ticks, 18.2 a second */
1:      cmpb    $0, seen
        jne     2f
        movw    %es:0x6c, %ax
        subw    %bx, %ax
        cmpw    $91, %ax
        jb      1b
2:      popw    %es
        pushw   %ds
        movw    old_break, %dx
        movw    old_break+2, %ds
        movw    $0x251b, %ax
        int     $0x21
        popw    %ds
        movb    seen, %al
        movb    $0x4c, %ah
        int     $0x21
on_break:
        movb    $1, %cs:seen
        iret

seen:   .byte   0
        .balign 2
old_break:
        .word   0, 0
header: .space  6
