# engine tests of the storage seam.
