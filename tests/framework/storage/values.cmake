# values tests of the storage seam.
