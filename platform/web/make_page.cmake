# Writes the one-file page: the template with the program's script (the WebAssembly inside
# it) in place of its marker. Run with -DTEMPLATE=, -DSCRIPT= and -DOUTPUT=.
file(READ ${TEMPLATE} page)
file(READ ${SCRIPT} script)
# Nothing in the script may close the element that holds it.
string(REPLACE "</script" "<\\/script" script "${script}")
string(REPLACE "@OSMINDEL_SCRIPT@" "${script}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
