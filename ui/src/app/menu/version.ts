/** The program's version as the page shows it; the shell's package carries the same. */
export const pageVersion = "0.1.72";
