/* BRKINJ.COM, a tool of the DOS tests: a resident program that raises a
   keyboard interrupt in the next program, once, at the moment that program
   calls a given DOS function, as a key pressed just then would:
     BRKINJ 3F 1B   INT 1Bh (the BIOS's Ctrl-Break) at the next read
     BRKINJ 5B 23   INT 23h (DOS's Ctrl-C check) at the next create
   Both numbers are two hex digits. It stays resident, disarmed, after that
   one time; DOSBox's own shell calls DOS without going through INT 21h, so
   only the program under test meets it. */
#include "resident.h"

        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        jmp     install

hook:
        cmpb    $0, %cs:armed
        je      chain
        cmpb    %cs:function, %ah
        jne     chain
        movb    $0, %cs:armed
        cmpb    $0x23, %cs:raise
        je      raise23
        int     $0x1b
        jmp     chain
raise23:
        int     $0x23
chain:
        ljmp    *%cs:old21

armed:  .byte   1
function:
        .byte   0
raise:  .byte   0
        .balign 2
old21:  .word   0, 0
resident_end:

/* Two hex digits at SI, after any blanks, into AL. */
hex_byte:
        lodsb
        cmpb    $' ', %al
        je      hex_byte
        call    hex_digit
        movb    %al, %ah
        shlb    $4, %ah
        lodsb
        call    hex_digit
        orb     %ah, %al
        ret
hex_digit:
        cmpb    $'9', %al
        jbe     1f
        andb    $0xdf, %al
        subb    $7, %al
1:      subb    $'0', %al
        ret

install:
        cld
        movw    $0x81, %si
        call    hex_byte
        movb    %al, function
        call    hex_byte
        movb    %al, raise
        stay_resident_on_int21 hook, old21, resident_end
