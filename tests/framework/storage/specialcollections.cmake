# specialcollections tests of the storage seam.
