# Writes the list of every file under STAGE (relative names, one a line) into LIST, for qentara-pack's @LIST.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(FILTER files EXCLUDE REGEX "(^|/)\\.built$")
list(FILTER files EXCLUDE REGEX "^files\\.txt$")
list(SORT files)
list(JOIN files "\n" text)
file(WRITE ${LIST} "${text}\n")
