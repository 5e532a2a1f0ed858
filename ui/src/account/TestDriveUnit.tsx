export interface TestDriveUnitProps {
  name: string;
  id: string;
}

/** A robot as the test drive names it: its name with its unit id beside it. */
export function TestDriveUnit({ name, id }: TestDriveUnitProps) {
  return (
    <span className="test-drive-unit">
      <span className="test-drive-unit-name">{name}</span>{" "}
      <span className="test-drive-unit-id">{id}</span>
    </span>
  );
}
