/* SCRPROBE.COM, a tool of the DOS tests: after a run, it writes what the
   screen shows to the file named on its command line, for the test to read
   on the host. The file holds a header of six bytes (the video mode, the
   columns, the last row's number from the BIOS data, the cursor's row and
   column, the active page) and then the 4000 bytes of B800:0000, the 80x25
   cells of page 0 as character and attribute.
   SCRPROBE /G instead switches to graphics mode 13h, to start a run in. */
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

header: .space  6
