/* What the resident tools of the DOS tests share: taking over INT 21h with
   `hook`, the old vector kept in `old`, and staying resident up to `end`
   (the program segment prefix, the handler and its data; nothing of the
   installer after it). Included by their .S files. */
        .macro  stay_resident_on_int21 hook, old, end
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, \old
        movw    %es, \old+2
        pushw   %cs
        popw    %es
        movw    $0x2521, %ax
        movw    $\hook, %dx
        int     $0x21
        movw    $((\end - _start + 0x100 + 15) / 16), %dx
        movw    $0x3100, %ax
        int     $0x21
        .endm
