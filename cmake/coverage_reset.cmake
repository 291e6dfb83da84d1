# Removes the coverage counters (*.gcda) under DIR.
file(GLOB_RECURSE counters ${DIR}/*.gcda)
if(counters)
  file(REMOVE ${counters})
endif()
