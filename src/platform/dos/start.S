/* The entry of the DOS program and its interrupt handlers. DOS starts a
   .COM with CS, DS, ES and SS all on the program segment prefix; the C++
   code keeps it that way and only ever addresses this one segment. */
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        /* DOS gives a .COM all the memory there is, yet that may be less than
           the program and its stack; word 2 of the prefix is the segment
           just past what the program got. */
        movw    %cs, %ax
        movw    2, %bx
        subw    %ax, %bx
        cmpw    $__program_paragraphs, %bx
        jae     1f
        /* DOS's own words for a program that does not fit, then ours on
           standard error: how much it needs free, its copy of the
           environment counted, which DOS took from the same free memory
           first (its paragraphs, and one for the header of the block that
           was left for the program). */
        movw    $no_memory, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $__program_paragraphs, %ax
        movw    0x2c, %bx
        testw   %bx, %bx
        jz      2f
        decw    %bx
        movw    %bx, %es
        addw    %es:3, %ax
        incw    %ax                     /* the header of what was left after it */
        pushw   %cs
        popw    %es
2:      addw    $63, %ax
        movb    $6, %cl
        shrw    %cl, %ax
        /* Its digits, lowest first, down from the end of their field. */
        movw    $no_memory_kb, %di
        movw    $10, %cx
3:      xorw    %dx, %dx
        divw    %cx
        addb    $'0', %dl
        decw    %di
        movb    %dl, (%di)
        testw   %ax, %ax
        jnz     3b
        pushw   %di
        movw    $no_memory_words, %dx
        movw    $no_memory_digits - no_memory_words, %cx
        movw    $2, %bx
        movb    $0x40, %ah
        int     $0x21
        popw    %dx                     /* then from the first digit on */
        movw    $no_memory_end, %cx
        subw    %dx, %cx
        movw    $2, %bx
        movb    $0x40, %ah
        int     $0x21
        movw    $0x4c08, %ax
        int     $0x21
1:
        /* The zeroed data is not in the image, so it holds what the memory
           held before. */
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
#ifdef VOSKEL_STACK_MARK
        /* The DOS tests' build: every byte of the stack holds a pattern that
           the process end looks for (stack_mark.cpp). DOS's own stack, on
           which this runs, lies above it. */
        movw    $__stack_bottom, %di
        movw    $__stack_top, %cx
        subw    %di, %cx
        movb    $0xA5, %al
        rep stosb
#endif
        /* The compiled code addresses the stack through ESP and EBP, so their
           upper halves must be zero. */
        cli
        movl    $__stack_top, %esp
        sti
        xorl    %ebp, %ebp
        calll   VoskelDosArguments      /* argc in EAX, argv in voskelArgv */
        pushl   voskelArgv
        pushl   %eax
        calll   main
        pushl   %eax
        calll   VoskelDosReturnFromMain

no_memory:
        .ascii  "Not enough memory\r\n$"
/* The line in words, on standard error: the figure goes in before " KB",
   at the end of the field of digits. */
no_memory_words:
        .ascii  "VOSKELUP: it needs "
no_memory_digits:
        .ascii  "     "
no_memory_kb:
        .ascii  " KB of free memory, its copy of the environment counted: unload resident "
        .ascii  "programs, or clear variables (SET), then run again\r\n"
no_memory_end:

/* An ELF note for the linker only: a .COM knows no stack permissions. */
        .section .note.GNU-stack, "", @progbits

/* INT 1Bh, the BIOS's Ctrl-Break: only remembered, for the console to act on
   at its next write (or the file calls, before the write step). */
        .text
        .globl  VoskelInt1B
VoskelInt1B:
        movb    $1, %cs:voskelBreakPending
        iret

/* INT 23h, DOS's own Ctrl-C check inside a DOS call. Before the write step
   it ends the run at once, quietly, with 255: nothing has been changed yet.
   Later it is remembered like a Ctrl-Break, and DOS goes on with the call. */
        .globl  VoskelInt23
VoskelInt23:
        cmpb    $0, %cs:voskelWriteStep
        jne     1f
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        pushl   $255
        calll   VoskelDosExit
1:
        movb    $1, %cs:voskelBreakPending
        iret

/* INT 24h, DOS's critical error (a write-protected disk, a drive not ready):
   no "Abort, Retry, Fail?" prompt. The device's error number is kept for the
   failed call to report, and the answer is Fail, so that the call returns
   with an error. DOS 3.3 takes Fail for every handle call this program
   makes; it would turn a Fail it does not take into Abort. */
        .globl  VoskelInt24
VoskelInt24:
        pushw   %di
        andw    $0x00ff, %di
        incw    %di
        movw    %di, %cs:voskelCriticalError
        popw    %di
        movb    $3, %al
        iret

        .bss
        .globl  voskelBreakPending
        .globl  voskelWriteStep
        .globl  voskelCriticalError
voskelBreakPending:     .byte 0
voskelWriteStep:        .byte 0         /* 1 once the write step has begun */
        .balign 2
voskelCriticalError:    .word 0         /* the device's error number + 1, or 0 */
