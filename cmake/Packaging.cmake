# Packages of the installed tree (filled in with the deliverables).
