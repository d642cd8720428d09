/* MEMLEFT.COM, a tool of the DOS tests: runs the DOS program with exactly so
   much free memory left, as MEM would show it (the largest free block):
     MEMLEFT KB [ARGUMENTS]     runs C:\VOSKELUP.COM ARGUMENTS
   It keeps only its own few paragraphs, takes all but KB kilobytes of the
   largest free block for itself, and starts the program with a copy of its
   own environment, as the shell would. Its status is the program's; 250
   when it could not leave exactly KB free (the test then knows that what it
   measured is not what it asked for), 251 when the program did not start. */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movw    $__stack_top, %sp
        /* Only the image and its stack; the rest goes back to DOS. */
        movw    $__program_paragraphs, %bx
        movb    $0x4a, %ah
        int     $0x21
        jc      unable

        /* KB, in decimal. */
        movw    $0x81, %si
skip:   lodsb
        cmpb    $' ', %al
        je      skip
        xorw    %bx, %bx
digit:  subb    $'0', %al
        cmpb    $9, %al
        ja      number
        movw    %bx, %cx
        shlw    $2, %bx
        addw    %cx, %bx
        shlw    $1, %bx
        xorb    %ah, %ah
        addw    %ax, %bx
        lodsb
        jmp     digit
number: decw    %si                     /* at what ended the number */
        movb    $6, %cl
        shlw    %cl, %bx
        movw    %bx, wanted

        /* The rest of the command tail is the program's: its length, then
           the text up to and with the CR. */
        movw    $tail + 1, %di
        xorw    %cx, %cx
copy:   lodsb
        stosb
        cmpb    $'\r', %al
        je      copied
        incw    %cx
        jmp     copy
copied: movb    %cl, tail

        /* The largest block, all but `wanted` of it taken (the part taken
           has a header of one paragraph before what is left). */
        movw    $0xffff, %bx
        movb    $0x48, %ah
        int     $0x21
        subw    wanted, %bx
        jbe     unable
        decw    %bx
        jz      check
        movb    $0x48, %ah
        int     $0x21
        jc      unable
check:  movw    $0xffff, %bx
        movb    $0x48, %ah
        int     $0x21
        cmpw    wanted, %bx
        jne     unable

        movw    %cs, %ax
        movw    %ax, block + 4
        movw    %ax, block + 8
        movw    %ax, block + 12
        movw    $0x4b00, %ax
        movw    $program, %dx
        movw    $block, %bx
        int     $0x21
        /* DOS 2 kept no registers over EXEC; later ones keep only CS:IP. */
        movw    %cs, %bx
        movw    %bx, %ds
        movw    %bx, %es
        cli
        movw    %bx, %ss
        movw    $__stack_top, %sp
        sti
        jc      nostart
        movb    $0x4d, %ah
        int     $0x21
        movb    $0x4c, %ah
        int     $0x21
unable: movw    $0x4cfa, %ax
        int     $0x21
nostart:
        movw    $0x4cfb, %ax
        int     $0x21

program: .asciz "C:\\VOSKELUP.COM"
        .balign 2
/* EXEC's parameters: the environment (0: a copy of this program's), the
   command tail, and the two FCBs of the prefix, each a far address. */
block:  .word   0
        .word   tail, 0
        .word   0x5c, 0
        .word   0x6c, 0
wanted: .word   0

        .bss
tail:   .space  130
