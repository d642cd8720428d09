/* CALLLOG.COM, a tool of the DOS tests: a resident program that logs the
   next programs' file calls on names and handles, in the order they make
   them, for a test to read back:
     CALLLOG            stays resident, logging
     CALLLOG FILE       writes the log to FILE and takes the logger away
   Logged are INT 21h functions 3Bh (change directory), 3Ch (create), 3Dh (open), 3Eh (close), 41h
   (delete), 56h (rename) and 5Bh (create new), each as a record of 32
   bytes: the function, 1 when DOS reported a failure, BX as given (the
   handle of a close), AX as DOS gave it back (the handle of a create or an
   open), two zero bytes, and the first 23 bytes of the name at DS:DX
   (none for a close), zero-padded. After 32 records it logs no more.
   DOSBox's own shell calls DOS without going through INT 21h, so only the
   programs run meanwhile meet it. */
#include "resident.h"

        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        jmp     main

RECORDS = 32
RECORD = 32
NAME = 8

hook:
        cmpb    $0x3B, %ah
        je      log
        cmpb    $0x3C, %ah
        je      log
        cmpb    $0x3D, %ah
        je      log
        cmpb    $0x3E, %ah
        je      log
        cmpb    $0x41, %ah
        je      log
        cmpb    $0x56, %ah
        je      log
        cmpb    $0x5B, %ah
        je      log
        ljmp    *%cs:old21

log:
        pushw   %ax
        pushw   %cx
        pushw   %si
        pushw   %di
        pushw   %es
        pushw   %cs
        popw    %es
        movw    $spare, %di
        movw    %cs:count, %cx
        cmpw    $RECORDS, %cx
        jae     1f
        incw    %cs:count
        movw    %cx, %di
        shlw    $5, %di
        addw    $records, %di
1:      movw    %di, %cs:slot
        movb    %ah, %es:(%di)
        movw    %bx, %es:2(%di)
        cmpb    $0x3E, %ah
        je      3f
        addw    $NAME, %di
        movw    %dx, %si
        movw    $RECORD - NAME - 1, %cx
2:      lodsb
        testb   %al, %al
        jz      3f
        stosb
        loop    2b
3:      popw    %es
        popw    %di
        popw    %si
        popw    %cx
        popw    %ax
        /* DOS's own answer, then back to the caller with DOS's flags. No
           instruction from here to the return changes a flag. */
        pushfw
        lcall   *%cs:old21
        pushw   %di
        movw    %cs:slot, %di
        jnc     4f
        movb    $1, %cs:1(%di)
4:      movw    %ax, %cs:4(%di)
        popw    %di
        lret    $2

        .balign 2
old21:  .word   0, 0
count:  .word   0
slot:   .word   0
signature:
        .ascii  "CALLLOG1"
records:
        .fill   RECORDS * RECORD, 1, 0
spare:  .fill   RECORD, 1, 0
resident_end:

main:
        cld
        /* The file to write, if any: the command tail, without its blanks,
           ended with a zero byte. */
        movw    $0x81, %si
1:      lodsb
        cmpb    $' ', %al
        je      1b
        cmpb    $'\t', %al
        je      1b
        decw    %si
        movw    %si, %dx
2:      lodsb
        cmpb    $' ', %al
        ja      2b
        decw    %si
        movb    $0, (%si)
        cmpw    %dx, %si
        ja      dump

        /* Install: the hook and its records stay, the rest goes. */
        stay_resident_on_int21 hook, old21, resident_end

dump:
        movw    %dx, %bp                /* the file's name */
        /* The logger is the one INT 21h points at, with its signature. */
        movw    $0x3521, %ax
        int     $0x21
        cmpw    $hook, %bx
        jne     none
        movw    $signature, %si
        movw    %si, %di
        movw    $8, %cx
        repe cmpsb
        jne     none
        /* INT 21h as it was, first, so that the writing is not logged. */
        pushw   %ds
        ldsw    %es:old21, %dx
        movw    $0x2521, %ax
        int     $0x21
        popw    %ds
        movw    $0x3C00, %ax
        xorw    %cx, %cx
        movw    %bp, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movw    %es:count, %cx
        shlw    $5, %cx
        pushw   %ds
        pushw   %es
        popw    %ds
        movw    $records, %dx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        jc      failed
        movb    $0x3E, %ah
        int     $0x21
        jc      failed
        /* The logger's memory, and its environment's, back to DOS. */
        pushw   %es
        movw    %es:0x2C, %ax
        movw    %ax, %es
        movb    $0x49, %ah
        int     $0x21
        popw    %es
        movb    $0x49, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

none:
        movw    $no_logger, %dx
        movb    $0x09, %ah
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

no_logger:
        .ascii  "CALLLOG is not resident\r\n$"
